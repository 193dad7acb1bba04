# Composes the banner's title line from the maintainer settings: the program file, the
# author credit and the version, spread with blanks to the 73 characters of the rule.
set(_left "TALMERO.EXE")
set(_middle "by ${maintainerName} (${maintainerNode})")
set(TALMERO_BANNER_VERSION "1.00")
set(_right "Version ${TALMERO_BANNER_VERSION}")
string(LENGTH "${_left}${_middle}${_right}" _used)
math(EXPR _gaps "73 - ${_used}")
if(_gaps LESS 2)
  set(TALMERO_TITLE_LINE "${_left} ${_middle} ${_right}")
else()
  math(EXPR _first "${_gaps} / 2")
  math(EXPR _second "${_gaps} - ${_first}")
  string(REPEAT " " ${_first} _pad1)
  string(REPEAT " " ${_second} _pad2)
  set(TALMERO_TITLE_LINE "${_left}${_pad1}${_middle}${_pad2}${_right}")
endif()
string(LENGTH "${TALMERO_TITLE_LINE}" _length)
if(NOT _length EQUAL 73)
  message(WARNING "The title line is ${_length} characters long, not 73: "
                  "maintainerName and maintainerNode are too long together.")
endif()

# The settings as the contents of C++ string literals: a backslash or a double quote in a name
# stays itself.
foreach(_setting maintainerName maintainerNode TALMERO_TITLE_LINE)
  string(REPLACE "\\" "\\\\" _escaped "${${_setting}}")
  string(REPLACE "\"" "\\\"" _escaped "${_escaped}")
  set(${_setting}_LITERAL "${_escaped}")
endforeach()
