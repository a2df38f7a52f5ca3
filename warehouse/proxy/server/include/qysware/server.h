// The warehouse proxy server: its start-up in a fixed order (each step only while no
// earlier one failed), the wait for the warehouse, the RPC listener, and its shutdown; as
// the service "QUENDAL_EXPORTER" or as a console server on the host's thread.
#pragma once

#include <cstdint>

extern "C" {
// The library's entry: without arguments the service; "SERVER" or "POP3" the console
// server, which returns once the server is terminated.
int QYS_ExportCommand(int argc, char** argv);
}

// Hands the calling thread to the service dispatcher until the service has stopped.
uint32_t setupSystemService();
void serviceMain(int argc, char** argv);
void serviceHandler(uint32_t control);

// The whole set-up under the start name; 0 when the server runs.
uint32_t setupExportServer(const char* startName);
uint32_t initServer(const char* startName);
uint32_t initDatabase();
uint32_t initRPCServer();
// 0 when a warehouse connection works, else the database object's status.
uint32_t testDatabaseConnection();
// Stops and deletes every component; may be called more than once.
void terminateServer();
// The console server's stop signals: terminates the server; the console thread then ends
// the process with exit code 3.
void interruptHandler();

// The first failure of the start-up; 0 while none.
uint32_t CurrentServerStatus();
