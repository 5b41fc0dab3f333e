# The tool as one library per layer, each linking only the layers it may
# use. Each layer is the folder of its name under src/ (with its subfolders).
# A layer sees the headers of its own files and of those layers and no
# others: its include folder in the build tree holds links to exactly its
# headers, so an include that reaches into a layer it may not use fails to
# compile.
#
#   standard  facts of the ATA and SCSI standards: codes, bits, the
#             protocol table, the task file, IDENTIFY words
#   platform  the host: terminal and console, files, clocks
#   access    the ways to reach a drive: the port bus and host ports, the
#             Socket Services driver interface, the pass-through (its
#             register machine, CDBs and sense, the SG_IO endpoint)
#                                                      uses standard platform
#   emu       the emulated hardware                    uses access
#   drive     registers, drive operations, the tool's state and exit codes
#                                                      uses access
#   display   screens and number formats, the banner   uses drive
#   surface   the surface test's engine: the walk, repairs, the record
#             and its report, list and map             uses display
#   menu      the operator's front end                 uses surface
#   interp    the command interpreter (the menu is one of
#             its commands)                            uses menu
#   options   the command line                         uses platform
#   core      start-up: puts the program together      uses all
set(VATA_LAYER_ROOT ${CMAKE_BINARY_DIR}/layers)
set(VATA_LAYERS "")

# vata_layer(NAME USES layer...): the files under src/NAME/.
macro(vata_layer name)
  cmake_parse_arguments(LAYER "" "" "USES" ${ARGN})
  set(_sources "")
  set(_root ${VATA_LAYER_ROOT}/${name})
  file(REMOVE_RECURSE ${_root})
  file(MAKE_DIRECTORY ${_root})
  file(GLOB_RECURSE _matched CONFIGURE_DEPENDS RELATIVE ${PROJECT_SOURCE_DIR}/src
       ${PROJECT_SOURCE_DIR}/src/${name}/*.cpp ${PROJECT_SOURCE_DIR}/src/${name}/*.h)
  foreach(_file ${_matched})
    if(_file MATCHES "\\.cpp$")
      list(APPEND _sources ${PROJECT_SOURCE_DIR}/src/${_file})
    else()
      get_filename_component(_folder ${_root}/${_file} DIRECTORY)
      file(MAKE_DIRECTORY ${_folder})
      file(CREATE_LINK ${PROJECT_SOURCE_DIR}/src/${_file} ${_root}/${_file} SYMBOLIC)
    endif()
  endforeach()
  add_library(vata_${name} STATIC ${_sources})
  target_include_directories(vata_${name} PUBLIC ${_root})
  foreach(_used ${LAYER_USES})
    target_link_libraries(vata_${name} PUBLIC vata_${_used})
  endforeach()
  list(APPEND VATA_LAYERS vata_${name})
endmacro()

vata_layer(standard)
vata_layer(platform)
target_compile_definitions(vata_platform PUBLIC VATA_VERSION="${PROJECT_VERSION}")
vata_layer(access USES standard platform)
vata_layer(emu USES access standard platform)
vata_layer(drive USES access standard platform)
vata_layer(display USES drive standard platform)
vata_layer(surface USES display drive standard platform)
vata_layer(menu USES surface display drive standard platform)
vata_layer(interp USES menu surface display drive standard platform)
vata_layer(options USES platform)
vata_layer(core USES options interp menu surface display drive emu access standard platform)

# Everything but the program entry, for the program, tests, benchmarks and
# fuzzers.
add_library(vata_lib INTERFACE)
target_link_libraries(vata_lib INTERFACE ${VATA_LAYERS})
