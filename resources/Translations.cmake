# French and Japanese translations of every text (string table, menus, toolbar, dialogs), built
# from the .ts files with lrelease and embedded in tv_resources under :/i18n.
# The translations are part of the program: without Qt's LinguistTools the configure stops.
find_package(Qt6 REQUIRED COMPONENTS LinguistTools)
target_sources(tv_resources PRIVATE Translations.cpp)
qt_add_lrelease(tv_resources
  TS_FILES
    ${CMAKE_CURRENT_SOURCE_DIR}/translations/tarvessa_fr.ts
    ${CMAKE_CURRENT_SOURCE_DIR}/translations/tarvessa_ja.ts
  QM_FILES_OUTPUT_VARIABLE tarvessa_qm_files
)
qt_add_resources(tv_resources tarvessa_translations
  PREFIX /i18n
  BASE ${CMAKE_CURRENT_BINARY_DIR}
  FILES ${tarvessa_qm_files}
)
if(TARGET Qt6::lupdate)
  # After texts are added or changed in the code: brings the .ts files up to date (new texts
  # arrive unfinished, and the translation tests fail until they are translated).
  add_custom_target(tarvessa_update_translations
    COMMAND Qt6::lupdate -silent -locations none -no-obsolete
            ${PROJECT_SOURCE_DIR}/resources ${PROJECT_SOURCE_DIR}/ui ${PROJECT_SOURCE_DIR}/app
            -ts ${CMAKE_CURRENT_SOURCE_DIR}/translations/tarvessa_fr.ts ${CMAKE_CURRENT_SOURCE_DIR}/translations/tarvessa_ja.ts
    VERBATIM)
endif()
