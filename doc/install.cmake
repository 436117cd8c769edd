# Installs the files that name the folder the document is installed in, written for the
# prefix being installed to: the manual page (compressed), the README, the desktop entry,
# and beside the document the licence in Debian's machine-readable form and the
# changelog (compressed). Run by cmake --install and by CPack, given the READER_ variables
# set before it in the install script.

if(IS_ABSOLUTE "${READER_DOCDIR}")
  set(READER_DOCUMENT_DIR "${READER_DOCDIR}")
else()
  set(READER_DOCUMENT_DIR "${CMAKE_INSTALL_PREFIX}/${READER_DOCDIR}")
endif()
# A folder of this installation's own, as two may run at once (a package and a staging
# install).
string(SHA1 tag "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
set(work "${READER_WORK_DIR}/${tag}")
file(REMOVE_RECURSE "${work}")
file(MAKE_DIRECTORY "${work}")

# gzip -n: no name and no time in the header, so that the same text gives the same bytes.
function(reader_gzip from to)
  execute_process(COMMAND gzip -9nc INPUT_FILE "${from}" OUTPUT_FILE "${to}"
                  RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "gzip ${from}: ${failed}")
  endif()
endfunction()

configure_file("${READER_SOURCE_DIR}/doc/reader.1.in" "${work}/reader.1" @ONLY)
reader_gzip("${work}/reader.1" "${work}/reader.1.gz")
configure_file("${READER_SOURCE_DIR}/doc/changelog.in" "${work}/changelog" @ONLY)
reader_gzip("${work}/changelog" "${work}/changelog.gz")
configure_file("${READER_SOURCE_DIR}/doc/reader.desktop.in" "${work}/reader.desktop" @ONLY)

# The README's folder of the document is the default prefix's.
file(READ "${READER_SOURCE_DIR}/README.md" readme)
string(REPLACE "/usr/local/share/doc/reader" "${READER_DOCUMENT_DIR}" readme "${readme}")
file(WRITE "${work}/README.md" "${readme}")

# The licence's text as the copyright file's licence paragraph: each line indented by a
# blank, an empty line as " .".
file(STRINGS "${READER_SOURCE_DIR}/LICENSE" lines)
set(notice "")
set(text "")
foreach(line IN LISTS lines)
  if(line MATCHES "^Copyright \\(c\\) (.*)$")
    set(notice "${CMAKE_MATCH_1}")
  elseif(notice AND line STREQUAL "")
    string(APPEND text " .\n")
  elseif(notice)
    string(APPEND text " ${line}\n")
  endif()
endforeach()
string(REGEX REPLACE "^ \\.\n" "" text "${text}")
file(WRITE "${work}/copyright"
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: reader
Upstream-Contact: ${READER_MAINTAINER}

Files: *
Copyright: ${notice}
License: Expat
${text}")

file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/${READER_MANDIR}/man1" TYPE FILE
     FILES "${work}/reader.1.gz")
file(INSTALL DESTINATION "${READER_DOCUMENT_DIR}" TYPE FILE
     FILES "${work}/README.md" "${work}/copyright" "${work}/changelog.gz")
file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/${READER_APPLICATIONSDIR}" TYPE FILE
     FILES "${work}/reader.desktop")

# A stripped binary (the package's) loses the sections that only say which tools built it,
# as Debian's packaging tools strip it.
if(CMAKE_INSTALL_DO_STRIP)
  execute_process(COMMAND strip --remove-section=.comment --remove-section=.note
                          "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/${READER_BINDIR}/reader"
                  RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "strip: ${failed}")
  endif()
endif()
