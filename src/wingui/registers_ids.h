#pragma once
// "Registers": the dialog's template and its controls.
#define IDD_REGISTERS 141
#define IDC_REGISTERS_REFRESH 1021
#define IDC_REGISTERS_SET_CHOOSER 1065
#define IDC_REGISTERS_VALUE 1067
#define IDC_REGISTERS_LIST 1068
#define IDC_REGISTERS_SET 1111
