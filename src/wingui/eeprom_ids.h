#pragma once
// "EEPROM Contents": the dialog's template and its controls.
#define IDD_EEPROM 160
#define IDC_EEPROM_ETHERNET_ADDRESS 1073
#define IDC_EEPROM_MONTH 1074
#define IDC_EEPROM_DAY 1075
#define IDC_EEPROM_YEAR 1076
#define IDC_EEPROM_VIRTUAL_ADDRESS 1077
#define IDC_EEPROM_BOARD_ID 1082
#define IDC_EEPROM_SUBSYSTEM_VENDOR_ID 1083
#define IDC_EEPROM_SUBSYSTEM_ID 1084
#define IDC_EEPROM_ADAPTER_TYPE 1087
#define IDC_EEPROM_CONNECTION_TYPE 1088
#define IDC_EEPROM_ADVANCED 1179
#define IDC_EEPROM_WORDS 1180
#define IDC_EEPROM_ENTER_VALUE 1186
#define IDC_EEPROM_SET 1111
// The last row of the upper area, in dialog units: the collapsed dialog ends
// below it.
#define EEPROM_UPPER_AREA_HEIGHT 183
