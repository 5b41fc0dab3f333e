# The default boot record: the boot program is assembled by nasm into the
# 512-byte template, which becomes a C++ array in the tool's initialized data.
find_program(VATA_NASM nasm REQUIRED)
set(VATA_BOOT_DIR ${CMAKE_BINARY_DIR}/generated/menu)
set(VATA_BOOT_ASM ${CMAKE_CURRENT_LIST_DIR}/boot_program.asm)
set(VATA_BOOT_BIN ${VATA_BOOT_DIR}/default_boot_record.bin)
set(VATA_BOOT_CPP ${VATA_BOOT_DIR}/default_boot_record.cpp)
set(VATA_BOOT_EMBED ${CMAKE_CURRENT_LIST_DIR}/embed_boot_record.cmake)

add_custom_command(
  OUTPUT ${VATA_BOOT_BIN}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${VATA_BOOT_DIR}
  COMMAND ${VATA_NASM} -f bin -w+all -Werror -o ${VATA_BOOT_BIN} ${VATA_BOOT_ASM}
  DEPENDS ${VATA_BOOT_ASM}
  COMMENT "Assembling the boot program"
  VERBATIM)
add_custom_command(
  OUTPUT ${VATA_BOOT_CPP}
  COMMAND ${CMAKE_COMMAND} -DINPUT=${VATA_BOOT_BIN} -DOUTPUT=${VATA_BOOT_CPP} -P ${VATA_BOOT_EMBED}
  DEPENDS ${VATA_BOOT_BIN} ${VATA_BOOT_EMBED}
  COMMENT "Embedding the default boot record"
  VERBATIM)
target_sources(vata_menu PRIVATE ${VATA_BOOT_CPP})
