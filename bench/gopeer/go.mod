module wxbench/gopeer

go 1.19
