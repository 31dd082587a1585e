// The handheld maker's USB port library, as a program loads it at run time ("USBPort.dll"), and the
// controls through which tests attach, detach and break the simulated handheld behind it.
//
// The stand-in reaches the handheld through a Unix stream socket (tools/handheld-sim listens on it). The
// socket is named by the environment variable ORV_HANDHELD_SOCKET or by UsbPortCtlSetSocket. A handheld
// counts as attached while that socket exists and no test has detached it. A port opens without waiting
// (not at all while the handheld's queue of connections is full; a connection a signal broke off is made
// again), and a send the handheld takes nothing of for 20 seconds loses the connection (a moment without the
// system's buffers for it is waited out within that time). A port that does not open for a cause other than nobody
// listening on the socket (it is closed to the user, say) says why on the debugger output (OutputDebugStringA), as
// kUsbPortNotOpened and then the cause, once for each cause in a row.
#pragma once

#include "compat/base/types.h"

// Answers of the byte calls.
inline constexpr DWORD kUsbPortOk = 0;
inline constexpr DWORD kUsbPortMoreData = 8;  // buffer too small: the size needed was written
inline constexpr DWORD kUsbPortConnectionLost = 4;
inline constexpr int kUsbPortInvalid = -1;  // port handle of a port that did not open
inline constexpr UINT kWmDeviceChange = 0x0219;
inline constexpr WPARAM kUsbPortArrival = 0x8000;
inline constexpr WPARAM kUsbPortRemoveComplete = 0x8004;
// What the debugger output's line of a port that did not open begins with.
inline constexpr char kUsbPortNotOpened[] = "USBPort: a port did not open: ";
// The creator code of the handheld's player application, first letter in the high byte.
inline constexpr DWORD kUsbPortPlayerCreator = 0x5158544D;  // 'QXTM'

extern "C" {

// ---- the library's entry points, as the program takes them by name ----
using PalmUsbGetAttachedDevicesFn = DWORD (*)(DWORD* count, char* buffer, DWORD* size);
using PalmUsbGetDeviceFriendlyNameFn = DWORD (*)(const char* deviceName, char* friendlyName260);
using PalmUsbRegisterDeviceInterfaceFn = HANDLE (*)(HWND window);
using PalmUsbUnRegisterDeviceInterfaceFn = void (*)(HANDLE notification);
using PalmUsbIsPalmOSDeviceNotificationFn = BOOL (*)(LPARAM data, DWORD creator, char* deviceName260, DWORD flags);
using PalmUsbOpenPortFn = int (*)(const char* deviceName, DWORD creator);
using PalmUsbClosePortFn = BOOL (*)(int port);
using PalmUsbReceiveBytesFn = DWORD (*)(int port, void* buffer, DWORD maximum, DWORD* received);
using PalmUsbSendBytesFn = DWORD (*)(int port, const void* bytes, DWORD length, DWORD* sent);
using PalmUsbSetTimeoutsFn = DWORD (*)(int port, const DWORD* timeouts);
using PalmUsbGetTimeoutsFn = DWORD (*)(int port, DWORD* timeouts);

// ---- test controls (exported by the stand-in only) ----
// Names the socket of the simulated handheld (null: back to ORV_HANDHELD_SOCKET).
void UsbPortCtlSetSocket(const char* socketPath);
// Attaches or detaches the handheld; every registered window receives the arrival or removal notice,
// and detaching closes the connection of every open port.
void UsbPortCtlAttach();
void UsbPortCtlDetach();
// Breaks the connection of every open port: the next receive answers "connection lost".
void UsbPortCtlLoseConnection();
// The next `count` sends fail outright, or send only half their bytes.
void UsbPortCtlFailSends(int count);
void UsbPortCtlShortSends(int count);
// Number of ports open now, and of device-change notices posted so far.
int UsbPortCtlOpenPorts();
int UsbPortCtlNotices();
// Number of receive calls made so far.
long UsbPortCtlReceives();
}
