// SPDX-License-Identifier: GPL-2.0
/*
 * Example driver.
 */
#include <linux/module.h>
