# Pageflash's service access code is compiled in as a C++ literal, where a leading zero would
# make an octal number (0123 would open the service mode with 83). Sets `out` to why `value`
# is no access code, or to an empty string for a decimal number without leading zeros that
# fits an int (at most nine digits).
function(ferrolink_service_code_error value out)
  string(LENGTH "${value}" length)
  if(NOT value MATCHES "^(0|[1-9][0-9]*)$")
    set(${out} "must be a decimal number without leading zeros, not '${value}'" PARENT_SCOPE)
  elseif(length GREATER 9)
    set(${out} "must have at most nine digits, not ${length}" PARENT_SCOPE)
  else()
    set(${out} "" PARENT_SCOPE)
  endif()
endfunction()
