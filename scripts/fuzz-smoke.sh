#!/bin/sh
echo "fuzz: not built yet"
