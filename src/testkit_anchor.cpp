// The test kit is filled by the folders: fakes and the visit harness.
