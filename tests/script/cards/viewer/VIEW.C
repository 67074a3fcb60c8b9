xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxend
// line 02 abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVW
// line 03 aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa
// line 04 bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb
// line 05 cccccccccccccccccccccccccccccccccccc
// line 06 dddddddddddddddddddddddddddddddddddd
// line 07 eeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeee
// line 08 ffffffffffffffffffffffffffffffffffff
// line 09 gggggggggggggggggggggggggggggggggggg
// line 10 hhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhh
// line 11 iiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiii
// line 12 jjjjjjjjjjjjjjjjjjjjjjjjjjjjjjjjjjjj
// line 13 kkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkk
// line 14 llllllllllllllllllllllllllllllllllll
// line 15 mmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmm
// line 16 nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn
// line 17 oooooooooooooooooooooooooooooooooooo
// line 18 pppppppppppppppppppppppppppppppppppp
// line 19 qqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqq
// line 20 rrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrr
// line 21
// line 22
// line 23
// line 24
// line 25
