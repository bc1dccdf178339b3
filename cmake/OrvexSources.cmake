# Collects the C++ sources of the given folders (recursively). New files are picked up
# at the next build without editing any CMake file.
function(orvex_glob_sources out)
  set(all)
  foreach(dir ${ARGN})
    file(GLOB_RECURSE found CONFIGURE_DEPENDS
      ${CMAKE_SOURCE_DIR}/${dir}/*.cpp ${CMAKE_SOURCE_DIR}/${dir}/*.h)
    list(APPEND all ${found})
  endforeach()
  set(${out} ${all} PARENT_SCOPE)
endfunction()

# Builds an OBJECT library holding every file below `dir` as a Qt resource, keyed by its
# path relative to `dir`. Linking the object library runs the resource's static
# registration, so no Q_INIT_RESOURCE call is needed.
function(orvex_resource_library name dir)
  file(GLOB_RECURSE files CONFIGURE_DEPENDS RELATIVE ${dir} ${dir}/*)
  list(FILTER files EXCLUDE REGEX "(^|/)\\.|\\.qrc$|README")
  list(SORT files)
  set(content "<!DOCTYPE RCC><RCC version=\"1.0\">\n<qresource prefix=\"/\">\n")
  foreach(f ${files})
    string(APPEND content "  <file alias=\"${f}\">${dir}/${f}</file>\n")
  endforeach()
  string(APPEND content "</qresource>\n</RCC>\n")
  set(qrc ${CMAKE_BINARY_DIR}/${name}.qrc)
  file(CONFIGURE OUTPUT ${qrc} CONTENT "${content}" @ONLY)
  add_library(${name} OBJECT ${qrc})
  target_link_libraries(${name} PRIVATE Qt5::Core)
endfunction()

# Makes <name>_shared, a shared library of the objects already compiled for the static
# library <name> (nothing is compiled twice), with the same usage requirements; the layer
# libraries it links become their shared twins too. The test executables link the twins:
# each of them then links only its own objects instead of copying the whole core (and its
# debug information) again, which took most of a warm build's CPU time. The program keeps
# the static libraries, so its installation stays one executable.
function(orvex_shared_twin name)
  add_library(${name}_shared SHARED $<TARGET_OBJECTS:${name}>)
  foreach(p INTERFACE_INCLUDE_DIRECTORIES INTERFACE_SYSTEM_INCLUDE_DIRECTORIES
            INTERFACE_COMPILE_DEFINITIONS INTERFACE_COMPILE_OPTIONS INTERFACE_LINK_OPTIONS)
    set_property(TARGET ${name}_shared PROPERTY ${p} "$<TARGET_PROPERTY:${name},${p}>")
  endforeach()
  foreach(kind LINK_LIBRARIES INTERFACE_LINK_LIBRARIES)
    get_target_property(libs ${name} ${kind})
    set(twins)
    foreach(lib ${libs})
      if(TARGET ${lib}_shared AND lib MATCHES "^orvex_")
        list(APPEND twins ${lib}_shared)
      elseif(lib)
        list(APPEND twins ${lib})
      endif()
    endforeach()
    if(kind STREQUAL "LINK_LIBRARIES")
      target_link_libraries(${name}_shared PRIVATE ${twins})
    else()
      set_property(TARGET ${name}_shared PROPERTY INTERFACE_LINK_LIBRARIES ${twins})
    endif()
  endforeach()
  set_target_properties(${name}_shared PROPERTIES AUTOMOC OFF AUTORCC OFF AUTOUIC OFF)
endfunction()
