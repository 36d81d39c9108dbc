# The stock icon library lives in <build>/system in the build tree and in
# <DATADIR>/quarvel/system when installed; the programs find it relative to themselves, through
# the path from BINDIR to it, so every CMAKE_INSTALL_*DIR works.
set(QUARVEL_INSTALL_STOCKDIR ${CMAKE_INSTALL_DATADIR}/quarvel/system)
cmake_path(ABSOLUTE_PATH QUARVEL_INSTALL_STOCKDIR BASE_DIRECTORY ${CMAKE_INSTALL_PREFIX} OUTPUT_VARIABLE stock_full)
file(RELATIVE_PATH QUARVEL_STOCK_DIR_FROM_BINDIR ${CMAKE_INSTALL_FULL_BINDIR} ${stock_full})
configure_file(${CMAKE_CURRENT_LIST_DIR}/InstallPaths.h.in ${PROJECT_BINARY_DIR}/generated/quarvel/InstallPaths.h @ONLY)
include_directories(${PROJECT_BINARY_DIR}/generated)
