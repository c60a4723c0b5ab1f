# Warnings for every target of the project; -Werror where the build asks for it (CI does).
add_compile_options(-Wall -Wextra -Wpedantic)
if(FERROLINK_WERROR)
  add_compile_options(-Werror)
endif()
