# Warnings for every target of the project; -Werror where the build asks for it (CI does).
add_compile_options(-Wall -Wextra -Wpedantic)
if(FERROLINK_WERROR)
  add_compile_options(-Werror)
  # GCC at -O3 (the Windows programs' Release build) warns inside libstdc++'s own string,
  # vector and deque copies: false findings, which stay warnings. Checked per version: GCC 12
  # (Debian 12) and GCC 14 (Debian 13) give different ones.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    if(CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
      add_compile_options(-Wno-error=restrict -Wno-error=stringop-overflow)
    elseif(CMAKE_CXX_COMPILER_VERSION VERSION_GREATER_EQUAL 14 AND
           CMAKE_CXX_COMPILER_VERSION VERSION_LESS 15)
      add_compile_options(-Wno-error=stringop-overflow -Wno-error=array-bounds
                          -Wno-error=free-nonheap-object)
    endif()
  endif()
endif()
