# The tool as one library per layer, each linking only the layers it may
# use. A layer sees the headers of its own files and of those layers and no
# others: its include folder in the build tree holds links to exactly its
# headers, so an include that reaches into a layer it may not use fails to
# compile.
#
#   platform  the host: console, files, ports, the pass-through endpoints
#   emu       the emulated hardware                         uses platform
#   drive     registers, drive operations, the tool's state uses platform
#   display   screens and number formats, the banner        uses drive
#   menu      the operator's front end                      uses display
#   interp    the command interpreter (the menu is one of   uses menu
#             its commands)
#   options   the command line                              uses platform
#   core      start-up: puts the program together           uses all
set(VATA_LAYER_ROOT ${CMAKE_BINARY_DIR}/layers)
set(VATA_LAYERS "")
set(VATA_CLAIMED_FILES "")

# vata_layer(NAME FILES pattern... USES layer...): the files under src/ that
# match a pattern and no earlier layer took.
macro(vata_layer name)
  cmake_parse_arguments(LAYER "" "" "FILES;USES" ${ARGN})
  set(_sources "")
  set(_root ${VATA_LAYER_ROOT}/${name})
  file(REMOVE_RECURSE ${_root})
  file(MAKE_DIRECTORY ${_root})
  foreach(_pattern ${LAYER_FILES})
    file(GLOB _matched CONFIGURE_DEPENDS RELATIVE ${PROJECT_SOURCE_DIR}/src
         ${PROJECT_SOURCE_DIR}/src/${_pattern})
    foreach(_file ${_matched})
      if(_file IN_LIST VATA_CLAIMED_FILES OR _file STREQUAL "main.cpp")
        continue()
      endif()
      list(APPEND VATA_CLAIMED_FILES ${_file})
      if(_file MATCHES "\\.cpp$")
        list(APPEND _sources ${PROJECT_SOURCE_DIR}/src/${_file})
      elseif(_file MATCHES "\\.h$")
        get_filename_component(_folder ${_root}/${_file} DIRECTORY)
        file(MAKE_DIRECTORY ${_folder})
        file(CREATE_LINK ${PROJECT_SOURCE_DIR}/src/${_file} ${_root}/${_file} SYMBOLIC)
      endif()
    endforeach()
  endforeach()
  add_library(vata_${name} STATIC ${_sources})
  target_include_directories(vata_${name} PUBLIC ${_root})
  foreach(_used ${LAYER_USES})
    target_link_libraries(vata_${name} PUBLIC vata_${_used})
  endforeach()
  list(APPEND VATA_LAYERS vata_${name})
endmacro()

vata_layer(platform FILES platform/*)
target_compile_definitions(vata_platform PUBLIC VATA_VERSION="${PROJECT_VERSION}")
vata_layer(emu FILES emu/* USES platform)
vata_layer(drive FILES ata/* core/tool_state.* core/exit_codes.h USES platform)
vata_layer(display FILES display/* core/banner.* USES drive platform)
vata_layer(menu FILES menu/*.cpp menu/*.h USES display drive platform)
vata_layer(interp FILES interp/* USES menu display drive platform)
vata_layer(options FILES core/options.* USES platform)
vata_layer(core FILES core/* USES options interp menu display drive emu platform)

# Everything but the program entry, for the program, tests, benchmarks and
# fuzzers.
add_library(vata_lib INTERFACE)
target_link_libraries(vata_lib INTERFACE ${VATA_LAYERS})
