# What `cmake --install` puts in place, and the Debian package CPack makes of
# it: the programs gp and kelvra with their manual pages, the libraries with
# their headers, the CMake package Kelvra and the pkg-config file kelvra.pc.
#
# Headers go to include/kelvra/ in the layout of the source tree, so that a
# problem includes them as the built-in one does: #include "kernel/problem.h".
include(CMakePackageConfigHelpers)

set(KELVRA_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Kelvra)
set(KELVRA_HEADER_DIR ${CMAKE_INSTALL_INCLUDEDIR}/kelvra)

# In the package the targets are Kelvra::kernel, Kelvra::app, Kelvra::problem
# (the problems that come with the kernel), Kelvra::research and
# Kelvra::cli; the same names work inside this tree.
set(kelvra_libraries kelvra_kernel kelvra_app kelvra_problem)
if(TARGET kelvra_cli)
  list(APPEND kelvra_libraries kelvra_research kelvra_cli)
  set(KELVRA_WITH_CLI ON)
else()
  set(KELVRA_WITH_CLI OFF)
endif()
foreach(library ${kelvra_libraries})
  string(REPLACE "kelvra_" "" name ${library})
  set_target_properties(${library} PROPERTIES EXPORT_NAME ${name})
  add_library(Kelvra::${name} ALIAS ${library})
endforeach()

install(TARGETS ${kelvra_libraries} EXPORT KelvraTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  INCLUDES DESTINATION ${KELVRA_HEADER_DIR})
install(TARGETS gp RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The Santa Fe trail of the ant problem.
install(FILES data/santafe-trail.txt DESTINATION ${CMAKE_INSTALL_DATADIR}/kelvra)
if(TARGET kelvra)
  install(TARGETS kelvra RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

install(DIRECTORY kernel params app problems DESTINATION ${KELVRA_HEADER_DIR}
  FILES_MATCHING PATTERN "*.h")
install(FILES ${PROJECT_BINARY_DIR}/generated/kernel/version.h
  DESTINATION ${KELVRA_HEADER_DIR}/kernel)
if(KELVRA_WITH_CLI)
  # The whole program (commands.h) and the libraries it is built from.
  install(DIRECTORY tools/kelvra/ DESTINATION ${KELVRA_HEADER_DIR}/tools/kelvra
    FILES_MATCHING PATTERN "*.h")
endif()

install(EXPORT KelvraTargets NAMESPACE Kelvra:: DESTINATION ${KELVRA_CMAKE_DIR})
configure_package_config_file(cmake/KelvraConfig.cmake.in
  ${PROJECT_BINARY_DIR}/package/KelvraConfig.cmake
  INSTALL_DESTINATION ${KELVRA_CMAKE_DIR})
# Before 1.0 a minor version may change the interface.
write_basic_package_version_file(
  ${PROJECT_BINARY_DIR}/package/KelvraConfigVersion.cmake
  COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/package/KelvraConfig.cmake
  ${PROJECT_BINARY_DIR}/package/KelvraConfigVersion.cmake
  DESTINATION ${KELVRA_CMAKE_DIR})

# pkg-config: the prefix is found from the file's own place, so the same file
# serves every install prefix.
file(RELATIVE_PATH KELVRA_PC_TO_PREFIX
  /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
string(REGEX REPLACE "/$" "" KELVRA_PC_TO_PREFIX "${KELVRA_PC_TO_PREFIX}")
configure_file(cmake/kelvra.pc.in ${PROJECT_BINARY_DIR}/package/kelvra.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/package/kelvra.pc
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
# kelvra-cli.pc: kelvra's commands over the problems above, for a kelvra of
# one's own (examples/own_problem) without CMake.
if(KELVRA_WITH_CLI)
  configure_file(cmake/kelvra-cli.pc.in ${PROJECT_BINARY_DIR}/package/kelvra-cli.pc
    @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/package/kelvra-cli.pc
    DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endif()

# Files only a Debian package carries (lintian's overrides, the Python
# package's own documentation folder): installed into a prefix ending in
# /usr, as the package's is, and left out of one's own prefix (~/.local).
function(kelvra_debian_file file destination name component)
  install(CODE "if(CMAKE_INSTALL_PREFIX MATCHES \"/usr$\")
  file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${destination}\"
    TYPE FILE RENAME \"${name}\" FILES \"${file}\")
endif()" COMPONENT ${component})
endfunction()

# Manual pages, compressed as Debian wants them. gp's is written by hand;
# kelvra's is made from the built program's help (help2man), so that it
# documents every subcommand the program has.
option(GP_BUILD_MANPAGES "Build the manual pages (kelvra's needs help2man)" ON)
if(GP_BUILD_MANPAGES)
  find_program(GZIP_PROGRAM gzip REQUIRED)
  set(man_dir ${PROJECT_BINARY_DIR}/man)
  configure_file(man/gp.1 ${man_dir}/gp.1 @ONLY)
  add_custom_command(OUTPUT ${man_dir}/gp.1.gz
    COMMAND ${GZIP_PROGRAM} -9nf gp.1
    DEPENDS ${PROJECT_SOURCE_DIR}/man/gp.1
    WORKING_DIRECTORY ${man_dir}
    COMMENT "Compressing gp(1)")
  set(man_pages ${man_dir}/gp.1.gz)
  find_program(HELP2MAN_PROGRAM help2man)
  if(TARGET kelvra AND HELP2MAN_PROGRAM)
    add_custom_command(OUTPUT ${man_dir}/kelvra.1.gz
      COMMAND sh ${PROJECT_SOURCE_DIR}/man/kelvra-manpage.sh
        $<TARGET_FILE:kelvra> ${man_dir}/kelvra.1
      COMMAND ${GZIP_PROGRAM} -9nf kelvra.1
      DEPENDS kelvra ${PROJECT_SOURCE_DIR}/man/kelvra-manpage.sh
        ${PROJECT_SOURCE_DIR}/man/kelvra.h2m
      WORKING_DIRECTORY ${man_dir}
      COMMENT "Writing kelvra(1) from kelvra --help")
    list(APPEND man_pages ${man_dir}/kelvra.1.gz)
  elseif(TARGET kelvra)
    message(STATUS "help2man not found (Debian: help2man): kelvra(1) is not "
                   "built")
  endif()
  add_custom_target(manpages ALL DEPENDS ${man_pages})
  install(FILES ${man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()

# The documentation folder: the README and the manuals it links (docs/), and
# the copyright notice and change log that a Debian package carries.
set(KELVRA_MAINTAINER "Kelvra developers <kelvra-devel@example.org>" CACHE STRING
  "Maintainer of the Debian package, name and address")
string(TIMESTAMP KELVRA_CHANGELOG_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
configure_file(debian/changelog.in ${PROJECT_BINARY_DIR}/package/changelog.Debian
  @ONLY)
add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/package/changelog.Debian.gz
  COMMAND gzip -9nf changelog.Debian
  DEPENDS ${PROJECT_SOURCE_DIR}/debian/changelog.in
  WORKING_DIRECTORY ${PROJECT_BINARY_DIR}/package)
add_custom_target(changelog ALL
  DEPENDS ${PROJECT_BINARY_DIR}/package/changelog.Debian.gz)
install(FILES README.md debian/copyright
  ${PROJECT_BINARY_DIR}/package/changelog.Debian.gz
  DESTINATION ${CMAKE_INSTALL_DOCDIR})
file(GLOB manuals CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/docs/*.md)
install(FILES ${manuals} DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs)
kelvra_debian_file(${PROJECT_SOURCE_DIR}/debian/lintian-overrides
  ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides kelvra Unspecified)

# The Debian package: `cpack -G DEB` in the build folder. Build it in Release
# (-DCMAKE_BUILD_TYPE=Release); the programs are stripped.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kelvra)
set(CPACK_PACKAGE_VENDOR "Kelvra developers")
set(CPACK_PACKAGE_CONTACT "${KELVRA_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "tree-based genetic programming kernel, programs and library")
# The long description, after the summary line; an empty line separates
# paragraphs.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "Kelvra breeds a population of programs, each a tree of function and
terminal nodes, by steady-state tournament selection, subtree crossover
under a depth limit and point mutation. Every random decision draws from
one seeded generator, so a run can be repeated exactly.

This package holds the program gp, which runs the built-in symbolic
regression problem, the researcher's command kelvra (seeded runs,
machine-readable records, programs shown as formulas and pictures, charts),
and the static libraries, headers, CMake package and pkg-config file for
linking a problem of one's own with the kernel.")
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "cmake, g++, libcli11-dev, nlohmann-json3-dev")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "gnuplot, graphviz, parallel")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
  WORLD_READ WORLD_EXECUTE)
# With the Python package built, a second Debian package python3-kelvra
# holds it (the component "python"); kelvra holds everything else.
if(TARGET _kelvra)
  set(CPACK_DEB_COMPONENT_INSTALL ON)
  set(CPACK_COMPONENTS_ALL Unspecified python)
  set(CPACK_DEBIAN_UNSPECIFIED_PACKAGE_NAME kelvra)
  set(CPACK_DEBIAN_PYTHON_PACKAGE_NAME python3-kelvra)
  set(CPACK_DEBIAN_PYTHON_PACKAGE_SECTION python)
  set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS
    "kelvra (= ${PROJECT_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE}), python3, python3-numpy, python3-pandas")
  set(CPACK_DEBIAN_PYTHON_PACKAGE_RECOMMENDS "python3-sklearn")
  set(CPACK_DEBIAN_PYTHON_PACKAGE_SUGGESTS "python3-matplotlib")
  # The summary line is the one of both packages.
  set(CPACK_DEBIAN_PYTHON_DESCRIPTION
    "This package holds the Python 3 package kelvra, which runs Kelvra from
Python: seeded runs equal to those of kelvra run, file for file, with
their histories and records as pandas DataFrames and dicts; batches and
their statistics; programs that print, evaluate and draw themselves; and
KelvraRegressor, a scikit-learn estimator.")
  kelvra_debian_file(${PROJECT_SOURCE_DIR}/debian/copyright
    ${CMAKE_INSTALL_DATAROOTDIR}/doc/python3-kelvra copyright python)
  kelvra_debian_file(${PROJECT_BINARY_DIR}/package/changelog.Debian.gz
    ${CMAKE_INSTALL_DATAROOTDIR}/doc/python3-kelvra changelog.Debian.gz python)
  kelvra_debian_file(${PROJECT_SOURCE_DIR}/debian/lintian-overrides
    ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides python3-kelvra python)
endif()
include(CPack)
