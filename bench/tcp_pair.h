// Two connected TCP sockets over loopback through the library's transport,
// for the benchmarks' plain-TCP limits.
#pragma once

#include "comm/tcp_comm_supply.h"

// Two connected TCP sockets over loopback, or COMM_IMPL::kInvalidSocket.
struct TcpPair {
  explicit TcpPair(COMM_IMPL::CTCPCommSupply& transport) {
    transport.SetOptions(0, 0, 1);
    COMM_IMPL::SocketHandle listener = COMM_IMPL::kInvalidSocket;
    transport.CreateSocket(&listener, COMM_IMPL::kStreamSocket);
    transport.Bind(listener, "127.0.0.1", 0);
    transport.Listen(listener);
    transport.CreateSocket(&client, COMM_IMPL::kStreamSocket);
    char address[COMM_IMPL::kAddressTextSize];
    int port = 0;
    if (transport.Connect(client, nullptr, "127.0.0.1", transport.GetLocalPort(listener), 1000) != 0 ||
        transport.Accept(listener, &server, address, &port, 1000) != 0)
      server = COMM_IMPL::kInvalidSocket;
    transport.CloseSocket(listener);
  }
  COMM_IMPL::SocketHandle client = COMM_IMPL::kInvalidSocket;
  COMM_IMPL::SocketHandle server = COMM_IMPL::kInvalidSocket;
};
