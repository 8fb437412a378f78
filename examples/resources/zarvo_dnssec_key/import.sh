terraform import zarvo_dnssec_key.ksk example.com/<digest>
