# The demo's character and its two animations, made by the project's own generator and
# placed in "assets" beside the demo program, where the demo looks for them. The
# importer's tests read them too, so they are made whether or not the demo is built.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(VANTREL_DEMO_ASSETS "${PROJECT_BINARY_DIR}/demo/assets" CACHE INTERNAL "The demo's generated assets")
set(character_files "${VANTREL_DEMO_ASSETS}/c.dae" "${VANTREL_DEMO_ASSETS}/c-idle.dae"
    "${VANTREL_DEMO_ASSETS}/c-run.dae")
add_custom_command(
  OUTPUT ${character_files}
  COMMAND "${Python3_EXECUTABLE}" "${PROJECT_SOURCE_DIR}/tools/make_character.py" "${VANTREL_DEMO_ASSETS}"
  DEPENDS "${PROJECT_SOURCE_DIR}/tools/make_character.py"
  COMMENT "Generating the demo's character"
  VERBATIM)
add_custom_target(vantrel_demo_assets DEPENDS ${character_files})
