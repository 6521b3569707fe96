module posio

go 1.17
