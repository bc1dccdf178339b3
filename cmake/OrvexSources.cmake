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
