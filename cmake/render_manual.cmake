# Renders the manual page as plain ASCII text with CR LF line ends, a page
# that Notepad, "type" and "more" on Windows all show as it is meant.
#   cmake -DGROFF=groff -DPAGE=wib.1 -DTEXT=wib.txt -P render_manual.cmake
# grotty's -c -b -o -u leave out every overstrike and escape sequence.
execute_process(COMMAND "${GROFF}" -man -Tascii -P-cbou "${PAGE}"
                OUTPUT_VARIABLE text
                ERROR_VARIABLE errors
                RESULT_VARIABLE failed)
if(failed OR errors)
    message(FATAL_ERROR "groff could not render ${PAGE}: ${errors}")
endif()
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE "${TEXT}" "${text}")
