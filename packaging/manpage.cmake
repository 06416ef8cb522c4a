# Writes a gzip-compressed manual page (section 1) whose description is a program's own help.
#
#   cmake -DNAME=m2m-cli -DSUMMARY="..." -DVERSION=1.0.0 -DOUTPUT=m2m-cli.1.gz
#         [-DPROGRAM=/path/to/m2m-cli -DHELP_CALLS="--help|listen --help"]
#         [-DTEXT_FILE=description.txt] [-DEXTRA=files.roff] -P manpage.cmake
#
# Each of HELP_CALLS (separated by "|") runs PROGRAM with those arguments; its output, or the
# text of TEXT_FILE, is kept as typed (no filling), so that the page reads like the help. EXTRA
# is roff appended as it is (a FILES section, say).
foreach(var NAME SUMMARY VERSION OUTPUT)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "manpage.cmake: ${var} is not set")
  endif()
endforeach()

# Text as roff without filling: backslashes escaped, a leading dot or quote made plain, and the
# hyphens of options as minus signs.
function(as_roff text out)
  string(REPLACE "\\" "\\e" text "${text}")
  string(REPLACE "-" "\\-" text "${text}")
  string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

string(TOUPPER "${NAME}" title)
as_roff("${NAME}" roffName)
set(page ".TH ${title} 1 \"\" \"${NAME} ${VERSION}\" \"User Commands\"\n")
string(APPEND page ".SH NAME\n${roffName} \\- ${SUMMARY}\n.SH DESCRIPTION\n")

# One help text as a paragraph of its own. Texts never pass through a CMake list, which would
# split them at their semicolons.
function(append_block text)
  string(STRIP "${text}" block)
  as_roff("${block}" block)
  set(page "${page}.PP\n.nf\n${block}\n.fi\n" PARENT_SCOPE)
endfunction()

if(DEFINED PROGRAM)
  string(REPLACE "|" ";" calls "${HELP_CALLS}")
  foreach(call IN LISTS calls)
    separate_arguments(arguments UNIX_COMMAND "${call}")
    execute_process(COMMAND ${PROGRAM} ${arguments} OUTPUT_VARIABLE help RESULT_VARIABLE status
                    ENCODING UTF-8)
    if(NOT status EQUAL 0 OR help STREQUAL "")
      message(FATAL_ERROR "manpage.cmake: ${PROGRAM} ${call} gave status ${status} and no help")
    endif()
    append_block("${help}")
  endforeach()
endif()
if(DEFINED TEXT_FILE)
  file(READ "${TEXT_FILE}" text)
  append_block("${text}")
endif()
if(DEFINED EXTRA)
  file(READ "${EXTRA}" extra)
  string(APPEND page "${extra}")
endif()

string(REGEX REPLACE "\\.gz$" "" plain "${OUTPUT}")
file(WRITE "${plain}" "${page}")
# -n: no name and time stamp in the archive, so that the page is the same on every build.
execute_process(COMMAND gzip -9nf "${plain}" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "manpage.cmake: gzip failed for ${plain}")
endif()
