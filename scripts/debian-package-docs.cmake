# SPDX-License-Identifier: GPL-2.0-or-later
# Run by cpack on the staged package before it is packed: Debian wants the
# manual page compressed and a changelog in the package's documents, and the
# licence named in the copyright file, whose GPL text every Debian system has
# in /usr/share/common-licenses: a copy in COPYING would be one too many.
file(GLOB_RECURSE manual_pages "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*/share/man/*.[1-9]")
foreach(page IN LISTS manual_pages)
  execute_process(COMMAND gzip -9nf "${page}" COMMAND_ERROR_IS_FATAL ANY)
endforeach()

file(GLOB_RECURSE copyright_files "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*/share/doc/${CPACK_PACKAGE_NAME}/copyright")
if(NOT copyright_files)
  message(FATAL_ERROR "debian-package-docs: no share/doc/${CPACK_PACKAGE_NAME}/copyright in the staged package")
endif()
list(GET copyright_files 0 copyright)
get_filename_component(docs "${copyright}" DIRECTORY)
file(REMOVE "${docs}/COPYING")
file(WRITE "${docs}/changelog"
     "${CPACK_PACKAGE_NAME} (${CPACK_PACKAGE_VERSION}) unstable; urgency=medium\n\n"
     "  * Release ${CPACK_PACKAGE_VERSION}.\n\n"
     " -- ${CPACK_PACKAGE_CONTACT}  ${CPACK_KEILO_RELEASE_DATE_RFC2822}\n")
execute_process(COMMAND gzip -9nf "${docs}/changelog" COMMAND_ERROR_IS_FATAL ANY)
