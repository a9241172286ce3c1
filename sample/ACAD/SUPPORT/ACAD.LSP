;; sample startup file of the host
(princ "\nSample host started.")
(princ)
