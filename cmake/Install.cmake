# What `cmake --install` puts in place, and the Debian package that cpack makes of it: the
# verdaxis executable; libverdaxis, one library with the whole analysis (static, or shared with
# -DBUILD_SHARED_LIBS=ON) and its public headers; the CMake package `verdaxis` with the target
# verdaxis::verdaxis; verdaxis.pc; the man page; LICENSE, NOTICE, README and the Debian copyright file.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

# What a caller of the library needs: Analyse and its records, Detect on a filer, the filer
# interface with its two constructors, the releases, and the error and match records these name.
# install_test.sh checks that none of them includes a header that is not here.
set(VERDAXIS_PUBLIC_HEADERS
  licensedb/analysis.h licensedb/difference.h licensedb/licensedb.h licensedb/version.h
  licensedb/filer/filer.h
  licensedb/api/decimal.h licensedb/api/error.h licensedb/api/export.h
  licensedb/api/license_evidence.h licensedb/api/utf8.h)

# verdaxis_link_closure(ROOT LIBS EXTERNAL): the project's static and object libraries that ROOT
# links, ROOT included, directly or through one another and through interface libraries (LIBS),
# and everything else they link: imported targets and plain library names (EXTERNAL). Each is
# listed once.
function(verdaxis_link_closure root out_libs out_external)
  set(pending ${root})
  set(libs "")
  set(seen "")
  set(external "")
  while(pending)
    list(POP_FRONT pending item)
    if(NOT TARGET ${item})
      list(APPEND external ${item})
      continue()
    endif()
    get_target_property(imported ${item} IMPORTED)
    if(imported)
      list(APPEND external ${item})
      continue()
    endif()
    get_target_property(aliased ${item} ALIASED_TARGET)
    if(aliased)
      set(item ${aliased})
    endif()
    if(item IN_LIST seen)
      continue()
    endif()
    get_target_property(type ${item} TYPE)
    if(type STREQUAL "INTERFACE_LIBRARY")
      set(links INTERFACE_LINK_LIBRARIES)
    elseif(type STREQUAL "STATIC_LIBRARY" OR type STREQUAL "OBJECT_LIBRARY")
      list(APPEND libs ${item})
      set(links LINK_LIBRARIES)
    else()
      message(FATAL_ERROR "${root} links ${item}, a ${type}: only static, object and interface "
                          "libraries are combined")
    endif()
    # Each target is walked once, however many others link it.
    list(APPEND seen ${item})
    get_target_property(deps ${item} ${links})
    if(deps)
      list(APPEND pending ${deps})
    endif()
  endwhile()
  list(REMOVE_DUPLICATES external)
  set(${out_libs} ${libs} PARENT_SCOPE)
  set(${out_external} ${external} PARENT_SCOPE)
endfunction()

# libverdaxis holds the objects of every library that the analysis links, so that a caller links
# one file whatever the folders inside are.
verdaxis_link_closure(licensedb verdaxis_parts verdaxis_external)
set(verdaxis_objects "")
foreach(part IN LISTS verdaxis_parts)
  list(APPEND verdaxis_objects $<TARGET_OBJECTS:${part}>)
endforeach()
add_library(libverdaxis ${verdaxis_objects})
add_dependencies(libverdaxis ${verdaxis_parts})
add_library(verdaxis::verdaxis ALIAS libverdaxis)
set_target_properties(libverdaxis PROPERTIES
  OUTPUT_NAME verdaxis EXPORT_NAME verdaxis LINKER_LANGUAGE CXX
  VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR})
target_link_libraries(libverdaxis PRIVATE ${verdaxis_external})
# A shared library exports the public interface alone: the names of namespace licensedb that
# VERDAXIS_EXPORT left visible, none of the C++ runtime's templates or of the archives it links.
if(BUILD_SHARED_LIBS)
  set_target_properties(libverdaxis PROPERTIES VERDAXIS_SHARED_DEPS ON)
  target_link_options(libverdaxis PRIVATE -Wl,--exclude-libs,ALL
    -Wl,--version-script=${PROJECT_SOURCE_DIR}/cmake/libverdaxis.map)
  set_property(TARGET libverdaxis APPEND PROPERTY LINK_DEPENDS
    ${PROJECT_SOURCE_DIR}/cmake/libverdaxis.map)
endif()
target_include_directories(libverdaxis INTERFACE
  $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}>
  $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}/verdaxis>)
target_compile_features(libverdaxis INTERFACE cxx_std_23)
# Objects built with the sanitizers need their run-time libraries in whatever links them.
set(verdaxis_sanitize_link "")
if(VERDAXIS_SANITIZE)
  set(verdaxis_sanitize_link -fsanitize=address,undefined)
  target_link_options(libverdaxis INTERFACE ${verdaxis_sanitize_link})
endif()

install(TARGETS verdaxis RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS libverdaxis EXPORT verdaxisTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
foreach(header IN LISTS VERDAXIS_PUBLIC_HEADERS)
  get_filename_component(folder ${header} DIRECTORY)
  install(FILES ${PROJECT_SOURCE_DIR}/${header}
    DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/verdaxis/${folder})
endforeach()

# The CMake package. A static libverdaxis leaves its dependencies to the program that links it, so
# the package finds them for the caller; a shared one has them recorded inside.
set(verdaxis_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/verdaxis)
if(BUILD_SHARED_LIBS)
  set(VERDAXIS_STATIC OFF)
else()
  set(VERDAXIS_STATIC ON)
endif()
install(EXPORT verdaxisTargets NAMESPACE verdaxis:: DESTINATION ${verdaxis_cmake_dir})
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/verdaxisConfig.cmake.in
  ${PROJECT_BINARY_DIR}/verdaxisConfig.cmake INSTALL_DESTINATION ${verdaxis_cmake_dir})
# Before 1.0 a minor release may change the interface.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/verdaxisConfigVersion.cmake
  COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/verdaxisConfig.cmake
  ${PROJECT_BINARY_DIR}/verdaxisConfigVersion.cmake DESTINATION ${verdaxis_cmake_dir})

# verdaxis.pc names its prefix relative to its own folder, so that the tree works wherever it is
# installed (cmake --install --prefix, a .deb).
set(verdaxis_pc_dir ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
if(IS_ABSOLUTE "${verdaxis_pc_dir}")
  set(VERDAXIS_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
else()
  file(RELATIVE_PATH up "/${verdaxis_pc_dir}" "/")
  string(REGEX REPLACE "/$" "" up "${up}")
  set(VERDAXIS_PC_PREFIX "\${pcfiledir}/${up}")
endif()
list(JOIN verdaxis_sanitize_link " " VERDAXIS_PC_SANITIZE)
# A static libverdaxis is of no use without its dependencies, so plain `pkg-config --libs` names
# them; a shared one has them recorded inside.
if(BUILD_SHARED_LIBS)
  set(VERDAXIS_PC_REQUIRES Requires.private)
  set(VERDAXIS_PC_STATIC_LIBS "")
else()
  set(VERDAXIS_PC_REQUIRES Requires)
  string(STRIP "-pthread -ldl ${VERDAXIS_PC_SANITIZE}" VERDAXIS_PC_STATIC_LIBS)
  set(VERDAXIS_PC_SANITIZE "")
endif()
configure_file(${PROJECT_SOURCE_DIR}/cmake/verdaxis.pc.in ${PROJECT_BINARY_DIR}/verdaxis.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/verdaxis.pc DESTINATION ${verdaxis_pc_dir})

configure_file(${PROJECT_SOURCE_DIR}/doc/verdaxis.1.in ${PROJECT_BINARY_DIR}/verdaxis.1 @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/verdaxis.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
include(${PROJECT_SOURCE_DIR}/cmake/Copyright.cmake)
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/NOTICE
  ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_BINARY_DIR}/copyright
  DESTINATION ${CMAKE_INSTALL_DOCDIR})

# cpack -G DEB: one package with the whole install tree under /usr. Its Depends are the packages
# of the shared libraries that the installed binaries link, as dpkg-shlibdeps finds them;
# libcurl is loaded only for HTTP clones and git and ssh run only for file:// and SSH URLs, so
# those are recommended, not required.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME verdaxis)
set(CPACK_PACKAGE_VENDOR "The verdaxis developers")
set(CPACK_PACKAGE_CONTACT "The verdaxis developers <verdaxis@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "tells which open-source licenses a software project is under")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libcurl4, git, openssh-client")
# The Python module, when built, is for the interpreter that the build found.
if(VERDAXIS_PYTHON_MODULE)
  math(EXPR verdaxis_python_next "${Python3_VERSION_MINOR} + 1")
  set(CPACK_DEBIAN_PACKAGE_SUGGESTS
    "python3 (>= ${Python3_VERSION_MAJOR}.${Python3_VERSION_MINOR}), python3 (<< ${Python3_VERSION_MAJOR}.${verdaxis_python_next}), python3-distributed")
endif()
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "verdaxis reads a project's license files (and, failing those, its README), compares them with
the SPDX License List that it carries and reports each license's identifier, a confidence and
the file that showed it best, as text or JSON. Projects are local directories or Git
repository URLs. The package also holds the library libverdaxis with its headers, CMake package
and pkg-config file.")
if(VERDAXIS_PYTHON_MODULE)
  string(APPEND CPACK_DEBIAN_PACKAGE_DESCRIPTION "\nIt includes the Python module verdaxis for python3.")
endif()
include(CPack)
