# SPDX-License-Identifier: GPL-2.0-or-later
# Run by cpack on the staged package before it is packed: cpack gives every
# member of the package the time in SOURCE_DATE_EPOCH, where it is set, and
# otherwise the moment of packing. Without one from the caller, the time the
# build chose for these sources is the one.
if("$ENV{SOURCE_DATE_EPOCH}" STREQUAL "")
  set(ENV{SOURCE_DATE_EPOCH} "${CPACK_KEILO_SOURCE_DATE_EPOCH}")
endif()
