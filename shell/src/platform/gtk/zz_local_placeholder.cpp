// local build placeholder, never committed
