// The archive viewer's windows live here.
