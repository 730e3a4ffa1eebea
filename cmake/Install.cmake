# What `cmake --install` puts under the prefix: the C library (shared and
# static) with its header, CMake package and pkg-config file, the
# command-line tool, and the plug-ins built for the host at hand (with
# POLYFEAS_ONLY_LIBRARY, the library and its files alone). The package
# files locate the prefix from where they lie, so an installed tree may be
# moved.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(polyfeas_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/polyfeas)

if(NOT POLYFEAS_ONLY_PLUGINS)

install(TARGETS polyfeas polyfeas_static EXPORT polyfeasTargets
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(FILES ${PROJECT_SOURCE_DIR}/include/polyfeas/polyfeas.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/polyfeas)
install(EXPORT polyfeasTargets NAMESPACE polyfeas:: DESTINATION ${polyfeas_cmake_dir})

configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/polyfeasConfig.cmake.in
                              ${PROJECT_BINARY_DIR}/polyfeasConfig.cmake
                              INSTALL_DESTINATION ${polyfeas_cmake_dir})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/polyfeasConfigVersion.cmake
                                 COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/polyfeasConfig.cmake
              ${PROJECT_BINARY_DIR}/polyfeasConfigVersion.cmake
        DESTINATION ${polyfeas_cmake_dir})

# pkg-config: the prefix is found from the .pc file's own folder.
set(polyfeas_pc_dir ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
file(RELATIVE_PATH polyfeas_pc_to_prefix /prefix/${polyfeas_pc_dir} /prefix)
string(REGEX REPLACE "/$" "" polyfeas_pc_to_prefix "${polyfeas_pc_to_prefix}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/polyfeas.pc.in ${PROJECT_BINARY_DIR}/polyfeas.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/polyfeas.pc DESTINATION ${polyfeas_pc_dir})

if(TARGET polyfeas_cli)
  install(TARGETS polyfeas_cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
endif()

# The plug-ins, with their help files, in a folder of each host's own to put
# on its path.
set(POLYFEAS_PLUGIN_INSTALL_DIR ${CMAKE_INSTALL_LIBDIR}/polyfeas CACHE STRING
    "Where the plug-ins are installed, below the prefix")
if(TARGET polyfeas_octave)
  install(FILES ${POLYFEAS_OCTAVE_MEX_DIR}/polyfeas.mex ${POLYFEAS_OCTAVE_MEX_DIR}/polyfeas_batch.mex
                ${POLYFEAS_OCTAVE_MEX_DIR}/polyfeas.m ${POLYFEAS_OCTAVE_MEX_DIR}/polyfeas_batch.m
          DESTINATION ${POLYFEAS_PLUGIN_INSTALL_DIR}/octave)
endif()
if(TARGET polyfeas_mex)
  install(TARGETS polyfeas_mex polyfeas_batch_mex RUNTIME DESTINATION ${POLYFEAS_PLUGIN_INSTALL_DIR}/matlab
                               LIBRARY DESTINATION ${POLYFEAS_PLUGIN_INSTALL_DIR}/matlab)
  if(TARGET polyfeas_help_file)
    install(FILES $<TARGET_FILE_DIR:polyfeas_mex>/polyfeas.m
                  $<TARGET_FILE_DIR:polyfeas_batch_mex>/polyfeas_batch.m
            DESTINATION ${POLYFEAS_PLUGIN_INSTALL_DIR}/matlab)
  endif()
endif()
