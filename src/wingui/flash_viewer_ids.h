#pragma once
// "Flash Memory Viewer": the dialog's template and its controls.
#define IDD_FLASH_VIEWER 162
#define IDC_FLASH_DUMP 1220
#define IDC_FLASH_PREVIOUS 1221
#define IDC_FLASH_ADDRESS 1222
#define IDC_FLASH_NEXT 1223
#define IDC_FLASH_PROGRAM 1224
