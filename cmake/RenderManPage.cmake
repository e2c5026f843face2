# Renders the manual page as plain text for Windows, where there is no man:
# UTF-8, 80 columns, no bold or underline, CR LF line ends.
#   cmake -DGROFF=... -DPAGE=dupsweep.1 -DTEXT=dupsweep.txt -P RenderManPage.cmake
execute_process(
  COMMAND ${GROFF} -man -Tutf8 -P-c -P-b -P-u -rLL=78n -rcR=1 ${PAGE}
  OUTPUT_VARIABLE text
  RESULT_VARIABLE status
  ERROR_VARIABLE warnings)
if(NOT status EQUAL 0 OR warnings)
  message(FATAL_ERROR "groff could not render ${PAGE}: ${warnings}")
endif()
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE ${TEXT} "${text}")
