// The machine's own UART ports, where Linux on x86 grants them (ioperm, as
// root), for the UART driver to run on a real serial port.
#pragma once

#include <memory>

#include "serial/port_io.h"
#include "serial/uart_port_table.h"

namespace horavel {

// Null when the ports cannot be had: not permitted, or no such ports on
// this kind of machine.
std::unique_ptr<PortIo> OpenDirectPorts(const UartPort& port);

}  // namespace horavel
