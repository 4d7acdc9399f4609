l 1 : entry n + = 1 goto l 2 ;
l 2 : fi n = 1 from l 1 else l 3 if n < 10 goto l 3 else l 4 ;
l 3 : from l 2 a [ n ] ^ = n goto l 2 ;
l 4 : from l 2 exit ;
