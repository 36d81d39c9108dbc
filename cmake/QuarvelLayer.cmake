# quarvel_layer(<target> <folder> [DEPENDS <targets>...] [SOURCES <files>...])
#
# One static library per folder of the core. Its headers are reachable only through an include
# root of its own (<build>/include/<target>, holding a link to the folder), handed on to what
# links it; a library therefore sees its own headers and those of the libraries below it, and an
# include of a higher folder fails to build.
function(quarvel_layer target folder)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "" "DEPENDS;SOURCES")
  set(root ${PROJECT_BINARY_DIR}/include/${target})
  get_filename_component(parent ${root}/${folder} DIRECTORY)
  file(MAKE_DIRECTORY ${parent})
  if(NOT EXISTS ${root}/${folder})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${folder} ${root}/${folder} SYMBOLIC)
  endif()
  if(NOT arg_SOURCES)
    file(GLOB arg_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${folder}/*.cpp)
  endif()
  add_library(${target} STATIC ${arg_SOURCES})
  target_include_directories(${target} PUBLIC ${root})
  target_link_libraries(${target} PUBLIC ${arg_DEPENDS})
endfunction()
