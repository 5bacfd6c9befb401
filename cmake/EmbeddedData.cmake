# Data files compiled into the core library (the product catalogue, the application
# configuration).
