# The approval service's pure parts (no database): fiscal pre-validation, comparison of a
# client's copy with the stored closing, the small decisions of approval, cancellation
# and release, and the packet reader. Included by the server and, when the server is not configured, by the
# approval tests.
if(NOT TARGET zapproval_rules)
  add_library(zapproval_rules STATIC
    ${CMAKE_CURRENT_LIST_DIR}/approval_money.h
    ${CMAKE_CURRENT_LIST_DIR}/approval_rules.h
    ${CMAKE_CURRENT_LIST_DIR}/approval_rules.cpp
    ${CMAKE_CURRENT_LIST_DIR}/approval_compare.h
    ${CMAKE_CURRENT_LIST_DIR}/approval_compare.cpp
    ${CMAKE_CURRENT_LIST_DIR}/approval_decisions.h
    ${CMAKE_CURRENT_LIST_DIR}/approval_decisions.cpp
    ${CMAKE_CURRENT_LIST_DIR}/approval_packet.h
    ${CMAKE_CURRENT_LIST_DIR}/approval_packet.cpp)
  # server/ for "service/ServiceContext.h" (ServiceError); the scanner comes from zdataset.
  target_include_directories(zapproval_rules PUBLIC ${CMAKE_CURRENT_LIST_DIR} ${CMAKE_CURRENT_LIST_DIR}/..)
  target_link_libraries(zapproval_rules PUBLIC Qt6::Core Qt6::Sql zdataset)
  set_target_properties(zapproval_rules PROPERTIES AUTOMOC OFF)
endif()
