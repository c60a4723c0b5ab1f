# ferrolink_windows_resources(target rc xpm): on Windows, the program file's resources from rc,
# which takes its icon from "<target>.ico", made here from the picture xpm by Pillow (which
# writes ICO).
function(ferrolink_windows_resources target rc xpm)
  if(NOT WIN32)
    return()
  endif()
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  set(icon ${CMAKE_CURRENT_BINARY_DIR}/${target}.ico)
  add_custom_command(OUTPUT ${icon}
    COMMAND Python3::Interpreter -c "import sys; from PIL import Image; Image.open(sys.argv[1]).save(sys.argv[2], sizes=[(32, 32)])"
            ${CMAKE_CURRENT_SOURCE_DIR}/${xpm} ${icon}
    DEPENDS ${xpm} VERBATIM)
  target_sources(${target} PRIVATE ${rc})
  set_source_files_properties(${rc} PROPERTIES OBJECT_DEPENDS ${icon})
  target_include_directories(${target} PRIVATE ${CMAKE_CURRENT_BINARY_DIR})
endfunction()
