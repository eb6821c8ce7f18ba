# Sources generated at build time from schema/ and resources/fold.toml by tools/gen (nothing generated is
# kept in the repo).
set(QUORVALE_GENERATED_DIR ${CMAKE_CURRENT_BINARY_DIR}/generated)
file(MAKE_DIRECTORY ${QUORVALE_GENERATED_DIR})

file(GLOB QUORVALE_SCHEMA_FILES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/schema/*.toml)
file(GLOB QUORVALE_GENERATOR_FILES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tools/gen/*.py)

# The same lists as OUTPUTS in tools/gen/cpp.py, descriptions.py, door.py, typescript.py and fold_rules.py.
set(QUORVALE_GENERATED_SOURCES "")
foreach(generated_file
    base/app_error_variants.hpp records/enums.hpp records/records.hpp ipc/args.hpp ipc/events.hpp ipc/command_table.cpp ipc/event_table.cpp
    ipc/bindings/type_registry.hpp ipc/bindings/type_registry.cpp ipc/bindings/command_metadata.cpp
    ipc/commands.hpp ipc/command_names.cpp ipc/argument_failures.cpp library/search/fold_rules.hpp)
  list(APPEND QUORVALE_GENERATED_SOURCES ${QUORVALE_GENERATED_DIR}/${generated_file})
endforeach()
# The pages' typed interface, which the pages' checks type-check and test.
set(QUORVALE_GENERATED_PAGE_TYPES ${QUORVALE_GENERATED_DIR}/ts/types.ts ${QUORVALE_GENERATED_DIR}/ts/errors.ts
  ${QUORVALE_GENERATED_DIR}/ts/commands.ts ${QUORVALE_GENERATED_DIR}/ts/page_commands.ts
  ${QUORVALE_GENERATED_DIR}/ts/page_events.ts ${QUORVALE_GENERATED_DIR}/ts/fold_rules.ts)

add_custom_command(
  OUTPUT ${QUORVALE_GENERATED_SOURCES} ${QUORVALE_GENERATED_PAGE_TYPES}
  COMMAND ${Python3_EXECUTABLE} -B ${CMAKE_CURRENT_SOURCE_DIR}/tools/gen/generate.py
          --schema ${CMAKE_CURRENT_SOURCE_DIR}/schema --fold ${CMAKE_CURRENT_SOURCE_DIR}/resources/fold.toml
          --out ${QUORVALE_GENERATED_DIR}
  DEPENDS ${QUORVALE_SCHEMA_FILES} ${CMAKE_CURRENT_SOURCE_DIR}/resources/fold.toml ${QUORVALE_GENERATOR_FILES}
  COMMENT "Generating the IPC records and catalogues from schema/ and the search fold's tables"
  VERBATIM)
add_custom_target(quorvale_page_types ALL DEPENDS ${QUORVALE_GENERATED_PAGE_TYPES})

# The generator's own tests run with the others.
add_test(NAME generator_tests
         COMMAND ${Python3_EXECUTABLE} -B -m unittest discover --start-directory ${CMAKE_CURRENT_SOURCE_DIR}/tools/gen
                 --pattern "test_*.py")
set_tests_properties(generator_tests PROPERTIES LABELS unit)
