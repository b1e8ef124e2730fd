# SPDX-License-Identifier: GPL-2.0-or-later
# Run by cpack on the staged package before it is packed. CPack strips the
# binaries with a bare `strip`, which keeps the compiler's .comment section
# and the .note section; Debian's dh_strip removes both, and lintian reports
# a binary that keeps them.
file(GLOB staged_binaries "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*/games/*" "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*/bin/*")
if(NOT staged_binaries)
  message(FATAL_ERROR "debian-package-strip: no binary in the staged package")
endif()
foreach(binary IN LISTS staged_binaries)
  execute_process(COMMAND "${CPACK_KEILO_STRIP}" --remove-section=.comment --remove-section=.note "${binary}"
                  COMMAND_ERROR_IS_FATAL ANY)
endforeach()
