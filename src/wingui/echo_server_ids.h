#pragma once
// "Echo Server": the dialog's template and its controls.
#define IDD_ECHO_SERVER 149
#define IDC_ECHO_SERVER_ADDRESS 1104
#define IDC_ECHO_SERVER_PACKETS 1105
#define IDC_ECHO_SERVER_BYTES 1106
#define IDC_ECHO_SERVER_THROUGHPUT 1107
