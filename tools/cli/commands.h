// The commands of posio that need more of the library than connect and send.
#pragma once

#include "cli.h"

namespace cli {

int fail(int code, const char* step);  // prints the explanation, gives the exit code
int connect(const Args& a);
int send_data(const Args& a, const unsigned char* data, size_t size);

// The IPv4 address of a --net host: numeric as it is, a name resolved.
bool resolve_ipv4(const std::string& host, bool ipv6Literal, std::string* ip, std::string* error);

int connect_usb(const Args& a);
int cmd_list(const Args& a);
int cmd_search(const Args& a);
int cmd_image(const Args& a);
int cmd_preview(const Args& a);

}  // namespace cli
