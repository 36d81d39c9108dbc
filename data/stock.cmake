# The stock icon library: <build>/system/SHELL32.dll, a PE32+ resource DLL built by windres and
# ld of binutils-mingw-w64 from Adwaita artwork. The groups and their entries are listed in
# stock-icons.txt (read here, never a directory scan, so the build is the same everywhere);
# make_ico turns each group's PNGs into the .ico that the generated .rc pulls in.
find_program(QUARVEL_STOCK_WINDRES x86_64-w64-mingw32-windres REQUIRED)
find_program(QUARVEL_STOCK_LD x86_64-w64-mingw32-ld REQUIRED)
find_program(QUARVEL_STOCK_CPP cpp REQUIRED)
set(QUARVEL_ADWAITA_DIR /usr/share/icons/Adwaita CACHE PATH "Where the Adwaita icon theme is installed")

# The tool needs only the quantizer of the platform's graphics library.
add_executable(make_ico ${CMAKE_CURRENT_LIST_DIR}/make_ico.cpp)
target_link_libraries(make_ico PRIVATE quarvel_graphics PkgConfig::SPNG)

set(stock_list ${CMAKE_CURRENT_LIST_DIR}/stock-icons.txt)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${stock_list})
set(stock_dir ${CMAKE_CURRENT_BINARY_DIR}/stock)
file(MAKE_DIRECTORY ${stock_dir})
file(STRINGS ${stock_list} stock_lines REGEX "^[ \t]*[^# \t]")

set(stock_icons)
set(stock_rc "// Generated from data/stock-icons.txt.\nLANGUAGE 0, 0\n")
foreach(line IN LISTS stock_lines)
  string(REGEX REPLACE "[ \t]+" ";" fields "${line}")
  list(POP_FRONT fields id path)
  if(NOT fields)
    message(FATAL_ERROR "stock-icons.txt: group ${id} has no entries")
  endif()
  set(args)
  set(pngs)
  foreach(entry IN LISTS fields)
    if(NOT entry MATCHES "^([0-9]+):(32|8|4|1|png)$")
      message(FATAL_ERROR "stock-icons.txt: bad entry '${entry}' in group ${id}")
    endif()
    set(png ${QUARVEL_ADWAITA_DIR}/${CMAKE_MATCH_1}x${CMAKE_MATCH_1}/${path})
    if(NOT EXISTS ${png})
      message(FATAL_ERROR "stock-icons.txt: ${png} is missing (is adwaita-icon-theme installed?)")
    endif()
    list(APPEND args ${png}:${CMAKE_MATCH_2})
    list(APPEND pngs ${png})
  endforeach()
  set(ico ${stock_dir}/${id}.ico)
  add_custom_command(OUTPUT ${ico}
    COMMAND make_ico ${ico} ${args}
    DEPENDS make_ico ${pngs} ${stock_list}
    VERBATIM)
  list(APPEND stock_icons ${ico})
  string(APPEND stock_rc "${id} ICON \"${id}.ico\"\n")
endforeach()

# Written only when it changes, so a reconfigure does not relink the library.
file(CONFIGURE OUTPUT ${stock_dir}/stock.rc CONTENT "${stock_rc}" @ONLY)

set(stock_obj ${stock_dir}/stock.o)
set(stock_dll ${PROJECT_BINARY_DIR}/system/SHELL32.dll)
add_custom_command(OUTPUT ${stock_dll}
  COMMAND ${QUARVEL_STOCK_WINDRES} --preprocessor=${QUARVEL_STOCK_CPP} --preprocessor-arg=-xc-header
          --preprocessor-arg=-DRC_INVOKED -I ${stock_dir} -O coff -i ${stock_dir}/stock.rc -o ${stock_obj}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/system
  COMMAND ${QUARVEL_STOCK_LD} --dll -e 0 --subsystem windows --no-insert-timestamp -o ${stock_dll} ${stock_obj}
  DEPENDS ${stock_dir}/stock.rc ${stock_icons}
  BYPRODUCTS ${stock_obj}
  COMMENT "Linking the stock icon library system/SHELL32.dll"
  VERBATIM)
add_custom_target(stock_library ALL DEPENDS ${stock_dll})

install(FILES ${stock_dll} DESTINATION ${QUARVEL_INSTALL_STOCKDIR})
