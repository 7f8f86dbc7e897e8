#pragma once
// Resource and control IDs of the window program's frame: Startup Parameters,
// the main dialog and About. The card dialogs keep theirs in their own
// <name>_ids.h. Shared by the resource script and the C++ code.

#ifndef IDC_STATIC
#define IDC_STATIC -1
#endif

// "Startup Parameters"
#define IDD_STARTUP 158
#define IDC_CARD_DETECTION 1167
#define IDC_ALL_DEVICES 1164
#define IDC_DEBUG_TO_FILE 1182

// "About"
#define IDD_ABOUT 100
#define IDC_ABOUT_NAME 1201
#define IDC_ABOUT_VERSION 1202

// "Orvane Ethernet Diagnostics"; Exit is IDCANCEL, so that Escape exits.
#define IDD_MAIN 102
#define IDC_CARDS_GROUP 1000
#define IDC_CARD_LIST 1001
#define IDC_DUMP_PCI_INFO 1002
#define IDC_START_ECHO_SERVER 1003
#define IDC_SEND_RECEIVE 1004
#define IDC_MULTIPLE_GROUP 1005
#define IDC_RESET 1006
#define IDC_BD_LEVEL 1007
#define IDC_ECHO_SERVER 1008
#define IDC_BD_LEVEL_ECHO 1009
#define IDC_ECHO_ADDRESS_LABEL 1010
#define IDC_ECHO_ADDRESS 1011
#define IDC_PROGRAM_GROUP 1012
#define IDC_FLASH 1013
#define IDC_EEPROM 1014
#define IDC_REGISTERS 1015
#define IDC_CURRENT_CARD_SETTINGS 1016
#define IDC_SINGLE_GROUP 1017
#define IDC_TEST_LIST 1018
#define IDC_PASSES_LABEL 1019
#define IDC_PASS_COUNT 1020
#define IDC_TEST_SELECTED 1021
#define IDC_RESULTS_TO_FILE 1022
#define IDC_CLEAR_RESULTS 1023
#define IDC_STOP 1024
#define IDC_ABOUT 1025
#define IDC_RESULTS_GROUP 1026
#define IDC_RESULTS 1027
#define IDC_PROGRESS 1028
