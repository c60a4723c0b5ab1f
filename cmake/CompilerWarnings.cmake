# Warnings for every target of the project; -Werror where the build asks for it (CI does).
add_compile_options(-Wall -Wextra -Wpedantic)
if(FERROLINK_WERROR)
  add_compile_options(-Werror)
  # GCC 12 at -O3 (the Windows programs' Release build) warns inside libstdc++'s own string and
  # vector copies: false -Wrestrict and -Wstringop-overflow findings, which stay warnings.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    add_compile_options(-Wno-error=restrict -Wno-error=stringop-overflow)
  endif()
endif()
