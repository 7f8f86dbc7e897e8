#pragma once
// "Port Select": the dialog's template and its controls.
#define IDD_PORT_SELECT 172
#define IDC_PORT_1 1170
#define IDC_PORT_2 1171
#define IDC_PORT_3 1172
#define IDC_PORT_4 1173
