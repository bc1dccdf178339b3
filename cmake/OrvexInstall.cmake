# The installation folder:
#   <prefix>/bin/ORVEX                       the program (application folder)
#   <prefix>/bin/logger_conf.conf            logging configuration, log file in bin/logs/ (named
#                                            relative to the program's folder: a copied or moved
#                                            installation logs into its own bin/logs/)
#   <prefix>/bin/kiq/example.kiq|.jpg|.json  the example model, generated at install time
#   <prefix>/bin/kiq/skin/skin_example.*     the skin example (square texture), generated with it
#   <prefix>/bin/kiq/chest/chest_example.*   the chest example, generated at install time
#   <prefix>/bin/kiq/skull/                  the sample skull and jaws, generated at install time
#   <prefix>/meshdesk/                       working folder, with its res/ files
#   <prefix>/meshdesk/res/Analysis_Data/fonts/pingfang/  UI fonts (Noto Sans CJK)
include(GNUInstallDirs)
# The executables the installation holds: the program and the tools its installation runs
# (below). The target `orvex_installation` builds exactly these, so that a build of it is
# enough for the install step (scripts/run.sh builds it instead of the whole tree); a tool
# added here is built by it too.
set(ORVEX_INSTALLED_TARGETS orvex make_example_model make_chest_example make_skull_samples)
install(TARGETS ${ORVEX_INSTALLED_TARGETS} RUNTIME DESTINATION bin)
add_custom_target(orvex_installation)
add_dependencies(orvex_installation ${ORVEX_INSTALLED_TARGETS})
install(DIRECTORY ${CMAKE_SOURCE_DIR}/install_files/ DESTINATION . OPTIONAL)
install(CODE "
  set(root \"\${CMAKE_INSTALL_PREFIX}\")
  file(MAKE_DIRECTORY \"\${root}/bin/logs\" \"\${root}/bin/kiq\" \"\${root}/meshdesk/res/Analysis_Data/fonts/pingfang\")
  # Logging configuration. The log file is named relative to the folder of the program
  # (the program resolves it from its executable's folder at start-up), so that a copied or
  # moved installation logs into its own bin/logs/, never into the folder it was installed in.
  file(WRITE \"\${root}/bin/logger_conf.conf\"
\"* GLOBAL:
    FORMAT               =  \\\"%datetime %level [%fbase:%line %func] %msg\\\"
    FILENAME             =  \\\"logs/myeasylog.log\\\"
    ENABLED              =  true
    TO_FILE              =  true
    TO_STANDARD_OUTPUT   =  true
    MAX_LOG_FILE_SIZE    =  10485760
    LOG_FLUSH_THRESHOLD  =  1
* DEBUG:
    ENABLED              =  false
\")
  # UI fonts: Noto Sans CJK stands in for the three PingFang files.
  set(noto /usr/share/fonts/opentype/noto)
  foreach(pair \"NotoSansCJK-Regular.ttc=PINGFANG MEDIUM.TTF\" \"NotoSansCJK-Regular.ttc=PINGFANGREGULAR.TTF\" \"NotoSansCJK-Bold.ttc=PINGFANG HEAVY.TTF\")
    string(REPLACE \"=\" \";\" p \"\${pair}\")
    list(GET p 0 src)
    list(GET p 1 dst)
    if(EXISTS \"\${noto}/\${src}\")
      file(CREATE_LINK \"\${noto}/\${src}\" \"\${root}/meshdesk/res/Analysis_Data/fonts/pingfang/\${dst}\" SYMBOLIC)
    endif()
  endforeach()
  # The example model.
  execute_process(COMMAND \"\${root}/bin/make_example_model\" \"\${root}/bin/kiq\" RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR \"make_example_model failed: \${rc}\")
  endif()
  # The chest example: a chest scan whose chest tools can be tried.
  execute_process(COMMAND \"\${root}/bin/make_chest_example\" \"\${root}/bin/kiq/chest\" RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR \"make_chest_example failed: \${rc}\")
  endif()
  # The sample skull and jaws of the skull view.
  execute_process(COMMAND \"\${root}/bin/make_skull_samples\" \"\${root}/bin/kiq/skull\" RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR \"make_skull_samples failed: \${rc}\")
  endif()
")
