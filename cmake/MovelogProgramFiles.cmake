# The files that come with the programs: the station's sounds and its help
# file. The programs look for them beside themselves first (a build tree keeps
# them there), then in MOVELOG_DATA_DIR, where the package installs them.
include(GNUInstallDirs)
set(MOVELOG_DATA_DIR ${CMAKE_INSTALL_FULL_DATADIR}/movelog)
set(MOVELOG_HELP_FILE ${CMAKE_BINARY_DIR}/help/Wardex_Movelog.chm)
file(GLOB MOVELOG_SOUND_FILES ${PROJECT_SOURCE_DIR}/resources/*.Wav)
set(MOVELOG_PROGRAM_FILES ${MOVELOG_SOUND_FILES} ${MOVELOG_HELP_FILE})

# Copies the program's files beside the executable `target`, once per output
# folder, so executables in one folder share the copy.
function(movelog_program_files_beside target)
  get_target_property(folder ${target} BINARY_DIR)
  string(MD5 key "${folder}")
  set(copy movelog_program_files_${key})
  if(NOT TARGET ${copy})
    set(copies)
    foreach(file ${MOVELOG_PROGRAM_FILES})
      get_filename_component(name ${file} NAME)
      list(APPEND copies ${folder}/${name})
    endforeach()
    add_custom_command(OUTPUT ${copies}
      COMMAND ${CMAKE_COMMAND} -E copy_if_different ${MOVELOG_PROGRAM_FILES} ${folder}
      DEPENDS ${MOVELOG_PROGRAM_FILES}
      VERBATIM)
    add_custom_target(${copy} DEPENDS ${copies})
    add_dependencies(${copy} movelog_help)
  endif()
  add_dependencies(${target} ${copy})
endfunction()
