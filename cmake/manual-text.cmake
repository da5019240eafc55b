# The manual page as plain text for the Windows package, which has no reader
# of manual pages: rendered by groff for a terminal of 80 columns, without
# the overstrikes a terminal turns into bold and underline, in UTF-8 with a
# byte-order mark and CR LF line ends, as Notepad reads it.
#
#   cmake -DGROFF=groff -DPAGE=man/trovek.1 -DTEXT=MANUAL.txt -P manual-text.cmake
execute_process(COMMAND ${GROFF} -man -Tutf8 -P-cbou -ww ${PAGE}
  OUTPUT_VARIABLE text ERROR_VARIABLE warnings RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR NOT warnings STREQUAL "")
  message(FATAL_ERROR "${PAGE}: groff failed (${status}): ${warnings}")
endif()
string(REPLACE "\n" "\r\n" text "${text}")
string(ASCII 239 187 191 bom)
file(WRITE ${TEXT} "${bom}${text}")
