#pragma once

struct Adapter;

// A diagnostic line with the chip's state under the packet engine: status
// (CSR5), operating mode (CSR6) and CSR12, and the engine's last error, what a
// failed or finished engine step is understood from afterwards.
void LogEngineState(const Adapter* adapter, const char* when);
